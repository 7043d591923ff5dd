import { mount } from 'svelte';
import { routeFor } from './router';
import './global.css';

const target = document.getElementById('app');
if (target) {
  const route = await routeFor(window.location.pathname);
  mount(route.component, { target, props: route.props ?? {} });
}
